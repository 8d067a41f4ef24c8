var t = ''; for (var i = 0; i < 100000; i++) { t = t + 'x'; }
var u = ''; for (var i = 0; i < 3000; i++) { var row = 'r' + i; u = u + row + ';'; }
