// Splits a response text such as a list of allowed keys into single
// responses: single characters, groups in braces ("{SPACE}") and attribute
// references in square brackets ("[Attr]").
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

// A malformed value text: code 1000 and one of the parser's fixed texts.
class CValueTokenError : public std::exception
{
public:
    explicit CValueTokenError(std::string text) : m_text(std::move(text)) {}
    int32_t GetCode() const { return 1000; }
    const std::string& GetText() const { return m_text; }
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};

class CValueTokenParser
{
public:
    // Replaces the tokens with those of the text, in order, and restarts the
    // cursor. Throws CValueTokenError on malformed text; tokens finished
    // before the error stay. With duplicates allowed a repeated token is
    // dropped; without, it is an error.
    void Parse(std::string_view text, bool allowDuplicates);
    // The token at the cursor, advancing it; null after the last.
    const char* GetNextToken();

    size_t GetCount() const { return m_tokens.size(); }
    const std::string& GetToken(size_t index) const { return m_tokens[index]; }

private:
    std::vector<std::string> m_tokens; // in order; keys compared case-sensitively
    int32_t m_cursor = 1;
};
