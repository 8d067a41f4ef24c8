var o = new Object(); var m = new Object(); for (var i = 0; i < 20000; i++) { o[i] = i; m['w' + i] = i; }
var s = 0; for (var i = 0; i < 20000; i++) { s = s + o[i] - m['w' + i]; }
o['007'] = 1; o[7] = 2; o[-1] = 3; var r = o['007'] + o[7] + o[0 - 1];
