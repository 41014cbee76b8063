# Calls: the Takeuchi function (three value arguments, deep and wide), and a small helper of four
# arguments called in a loop.


def tak(x, y, z):
    if y < x:
        return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y))
    return z


def clamp(v, lo, hi, step):
    if v < lo:
        return lo + step
    if v > hi:
        return hi - step
    return v


total = 0
for i in range(1, 4):
    total = total + tak(24, 16, 7 + i)
s = 0
for i in range(1, 3000001):
    s = (s + clamp(i % 1000, 100, 900, i % 7)) % 1000003
print("checksum " + str(total) + " " + str(s))
