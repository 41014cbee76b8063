# String scanning with ordering comparisons: classify each character of a text by ranges.
text = "".join(chr(32 + (i * 7919) % 95) for i in range(1, 2001))
lower = upper = digits = other = runs = 0
for _ in range(150):
    prev = ""
    for i in range(len(text)):
        c = text[i]
        if c >= "a" and c <= "z":
            lower = lower + 1
        elif c >= "A" and c <= "Z":
            upper = upper + 1
        elif c >= "0" and c <= "9":
            digits = digits + 1
        else:
            other = other + 1
        if c > prev:
            runs = runs + 1
        prev = c
print("checksum " + str(lower) + " " + str(upper) + " " + str(digits) + " " + str(other) + " " + str(runs))
