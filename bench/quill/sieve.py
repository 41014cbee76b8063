# The sieve of Eratosthenes over a list of booleans, repeated.
def main():
    n = 1000000
    flags = [False] * (n + 1)
    count = 0
    for rep in range(2):
        for i in range(2, n + 1):
            flags[i] = True
        count = 0
        for i in range(2, n + 1):
            if flags[i]:
                count += 1
                for k in range(i + i, n + 1, i):
                    flags[k] = False
    print("checksum " + str(count))


main()
