# A loop of method calls on an object.
class Counter:
    def __init__(self):
        self.value = 0

    def add(self, n):
        self.value += n


def main():
    c = Counter()
    for i in range(1, 5000001):
        c.add(i % 7)
    print("checksum " + str(c.value))


main()
