// Display names as the user typed them: the phrase before "<address>" and the comment
// after a bare address ("address (Name)"), read by the address parser.
#pragma once

#include <string>
#include <string_view>

// The display name of the phrase in front of "<": a phrase that is one quoted string
// gives its content (escapes undone); any other phrase is kept as typed, its quotes,
// commas and the blanks around them included, with comments left out and each run of
// blanks outside quotes made one space.
std::string DisplayNameAsTyped(std::string_view phrase);

// The display name of a comment's content (between its outer parentheses): nested
// parentheses kept, escapes undone, each run of blanks one space, trimmed.
std::string CommentAsName(std::string_view content);

// The position of the first c in text outside quoted strings and comments; npos when none.
size_t FindUnquoted(std::string_view text, char c);
