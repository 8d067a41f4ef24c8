function r(n) { return r(n + 1); } r(0); x = ((((1)))) + "s".length;
