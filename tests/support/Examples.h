// A guide's examples of what the runner prints, held against what it does
// print: the lines a guide shows as output, and each as a pattern in which
// its numbers stand for any.
#pragma once

#include "RunnerProcess.h"

#include <regex>
#include <string>

namespace runner_test {

/// A guide's text as lines, without their line ends ("\n" or "\r\n").
Lines GuideLines(const std::string& sourcePath);

/// The lines a guide shows as output: each block that starts after an empty
/// line indented by four spaces, to the next empty line (four spaces taken
/// off each); with fenced, also each fenced block without a language.
Lines ExampleLines(const Lines& guide, bool fenced);

/// Without the spaces it starts with.
std::string Trimmed(const std::string& line);

/// text with the characters a regular expression gives meaning to escaped.
std::string Escaped(const std::string& text);

/// What a guide says of Windows in this system's words, where the tests run
/// on another: a fault's, and the library's file.
std::string InTheseWords(std::string text);

/// An example as a pattern: its words as they stand, in this system's;
/// each number (signed, with decimals, or hexadecimal after 0x) stands for
/// any, and a path's "/" for either system's separator.
std::string PatternText(const std::string& example);

/// Whether a line of output, without the spaces it starts with, is the
/// pattern.
bool Printed(const Lines& output, const std::regex& pattern);

/// Adds what a program printed, on standard output and standard error.
void Add(Lines& output, const process::Result& r);

}  // namespace runner_test
