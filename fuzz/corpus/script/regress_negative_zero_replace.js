var a = 1 / -0; var z = 0; var b = 1 / -z; var c = -0 + 0; var d = 'abc'.replace('', '+');
var e = 'abc'.replace('', '+', -1); var f = 'abc'.replace('', '', 0); var g = ''.replace('', 'x');
