var a = 3 === 2 + 1; var b = 1 === 1.0; var c = 0.5 + 0.5 === 1; var d = 1 !== 1.0;
var e = true === 1; var f = '1' === 1; for (var i = 0; i < 3; i++) { a = i === 1.0; b = i + 0.5 - 0.5 === i; }
