# Nested numeric loops over integer and float variables.
def main():
    s, x = 0, 0.0
    for i in range(1, 3001):
        for j in range(1, 3001):
            s = (s + i * j) % 1000003
            x = x + 0.5
    print("checksum " + str(s) + " " + str(int(round(x))))


main()
