# The spectral norm of an infinite matrix: its entries from Long arithmetic divided into a Double.
import math


def a(i, j):
    return 1 / ((i + j) * (i + j + 1) // 2 + i + 1)


def times_a(v, av, n):
    for i in range(n):
        s = 0.0
        for j in range(n):
            s = s + a(i, j) * v[j]
        av[i] = s


def times_at(v, atv, n):
    for i in range(n):
        s = 0.0
        for j in range(n):
            s = s + a(j, i) * v[j]
        atv[i] = s


n = 400
u, v, t = [1.0] * n, [0.0] * n, [0.0] * n
for _ in range(10):
    times_a(u, t, n)
    times_at(t, v, n)
    times_a(v, t, n)
    times_at(t, u, n)
vBv = vv = 0.0
for i in range(n):
    vBv = vBv + u[i] * v[i]
    vv = vv + v[i] * v[i]
print("checksum " + str(math.floor(math.sqrt(vBv / vv) * 1000000000.0)))
