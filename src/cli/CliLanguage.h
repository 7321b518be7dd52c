#pragma once
#include <QString>

#include <functional>

// The language yunfanrf-cli speaks to the person at the terminal: Chinese when the
// locale is Chinese, English otherwise. The program's texts are written in Chinese
// (they are the window's); what goes to the terminal is put into English at the
// output, line by line, and the JSON reports stay as they are in both languages.
enum class CliLanguage { Chinese, English };

// The locale's language as the C library would take it for messages: LC_ALL when
// set, else LC_MESSAGES, else LANG; "zh..." (zh_CN.UTF-8, zh_TW, zh) is Chinese,
// anything else, or nothing, English.
CliLanguage cliLanguageFrom(const std::function<QString(const char *name)> &environment);
// The same from this process's environment.
CliLanguage cliLanguage();

// A line of the program's output in English: a known message, a known message with
// values in it (the values put into English in turn where they are known), or a line
// of known parts (field names, punctuation). A line with anything else Chinese left in
// it is given as it is, not half translated.
QString inEnglish(const QString &line);
