var a = +'5' + 1; var b = +''; var c = +'x'; var d = 2 * +-3; var e = 1 / +-0;
var o = new Object(); var p = o; var q = new Object(); var f = o == p; var g = o != q; var h = o === q; var k = Math == Math; var m = new String('a') == new String('a');
