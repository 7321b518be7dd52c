#include "platform/Console.h"

// A terminal takes the bytes as they are; the locale's encoding is UTF-8.
namespace Console {

void useUtf8Output() {}
void attachToParentConsole() {}

} // namespace Console
