# String building one piece at a time: a text shifted letter by letter (one-character slices and chr),
# reversed, and a line of numbered words joined with separators.
src = "The quick brown fox jumps over the lazy dog while the five boxing wizards jump quickly. "
total = 0
for p in range(1, 6001):
    out = []
    for i in range(len(src)):
        c = src[i]
        code = ord(c)
        if 97 <= code <= 122:
            out.append(chr(97 + (code - 97 + p) % 26))
        else:
            out.append(c)
    shifted = "".join(out)
    rev = []
    for i in range(len(shifted) - 1, -1, -1):
        rev.append(shifted[i])
    r = "".join(rev)
    total = (total + ord(r[p % len(r)]) * p) % 1000003
line = ""
for p in range(1, 61):
    parts = []
    for words in range(1, 2001):
        parts.append("w" + str(words * p) + ",")
    line = "".join(parts)
    total = (total + len(line)) % 1000003
print("checksum " + str(total) + " " + str(len(line)))
