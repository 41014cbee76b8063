// Cuts a writable text in place at delimiter characters and hands out the
// fields one by one.
#pragma once

#include <vector>

class CStringTokenizer
{
public:
    // Overwrites every delimiter character (any character of `delimiters`,
    // a UTF-8 sequence counting as one) with terminators and returns the
    // number of fields. Two delimiters in a row give an empty field, a
    // delimiter at the end an empty last field, the empty text one empty
    // field. The text must outlive the tokenizer's use; it is not owned.
    int Tokenize(char* text, const char* delimiters);
    // The next field, or null after the last.
    char* GetNextToken();

private:
    int m_cursor = 0;
    std::vector<char*> m_fields;
};
