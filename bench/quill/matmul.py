# A matrix multiply over 2-D Double arrays.
import math

n = 120
a = [[(i - j) / n for j in range(1, n + 1)] for i in range(1, n + 1)]
b = [[(i + j) / n for j in range(1, n + 1)] for i in range(1, n + 1)]
c = [[0.0] * n for _ in range(n)]
for i in range(n):
    for j in range(n):
        s = 0.0
        for k in range(n):
            s = s + a[i][k] * b[k][j]
        c[i][j] = s
total = 0.0
for i in range(n):
    for j in range(n):
        total = total + c[i][j] * ((i + j + 2) % 7)
print("checksum " + str(math.floor(total * 1000)))
