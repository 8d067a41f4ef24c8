function f(a, b) { return a + b; }
x = f(1, 2);
while (x < 10) x++;
s = "abc".charAt(1) + Math.max(1, 2);
