var e = 'a\tb\b\f\v\a\x41\x4\101\0\377\?\'\"';
var n = e.length + e.charCodeAt(1); var f = "\x4g\0\7\77\777";
