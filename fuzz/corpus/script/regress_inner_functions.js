function f(n) { function g() { return n; } var a = g(); return a; } for (var i = 0; i < 20000; i++) { f(i); }
function mk() { var c = 0; function inc() { c = c + 1; return c; } return inc; } var h = mk(); h(); var x = h();
