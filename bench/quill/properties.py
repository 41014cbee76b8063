# A loop of attribute reads on an object.
class Counter:
    def __init__(self):
        self.value = 0


def main():
    c = Counter()
    c.value = 12345
    s = 0
    for i in range(1, 5000001):
        s = (s + c.value) % 1000003
    print("checksum " + str(s))


main()
