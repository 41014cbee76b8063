# String building by concatenation, then repeated scanning with find and indexing.
def main():
    s = ""
    for i in range(1, 20001):
        s += "w" + str(i % 1000) + " "
    hits = 0
    total = 0
    for _ in range(10):
        p = s.find("w77 ")
        while p >= 0:
            hits += 1
            p = s.find("w77 ", p + 1)
        for i in range(len(s)):
            c = s[i]
            if c != " ":
                total = (total + ord(c)) % 1000003
    print("checksum " + str(len(s)) + " " + str(hits) + " " + str(total))


main()
