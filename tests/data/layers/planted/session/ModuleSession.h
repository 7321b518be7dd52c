// What the planted includes reach.
