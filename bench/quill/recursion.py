# Deep recursion: a chain of calls a few thousand deep, many times over, and the Ackermann function.
import sys

sys.setrecursionlimit(20000)


def depth(n):
    if n == 0:
        return 0
    return depth(n - 1) + 1


def ack(m, n):
    if m == 0:
        return n + 1
    if n == 0:
        return ack(m - 1, 1)
    return ack(m - 1, ack(m, n - 1))


total = 0
for i in range(1, 601):
    total = total + depth(2000 + i)
print("checksum " + str(total) + " " + str(ack(2, 200)) + " " + str(ack(3, 5)))
