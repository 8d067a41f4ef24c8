// The user scripts of the WebKit views. The two worlds share the document
// but no script objects: they talk through document events whose detail is
// a JSON text (a plain string crosses between worlds unchanged).
#include "platform/web/webkit/page_scripts.h"

namespace quil::platform {

namespace {

// A JavaScript string literal: everything but printable ASCII escaped, so
// no text can end the literal or the script.
std::string script_literal(const std::u16string& text)
{
    static const char HEX[] = "0123456789abcdef";
    std::string out = "\"";
    for (char16_t c : text) {
        if (c >= 0x20 && c < 0x7F && c != u'"' && c != u'\\' && c != u'<' && c != u'>') {
            out += char(c);
            continue;
        }
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += HEX[(c >> shift) & 0xF];
    }
    return out + "\"";
}

// In the page's world: window.external, whose declared methods return at
// once with a promise of the program's answer, and the report of errors
// the page's scripts did not catch.
constexpr char PAGE_WORLD_BODY[] = R"js(
  var lower = names.map(function (n) { return n.toLowerCase(); });
  var pending = new Map();
  var next = 1;
  var send = function (kind, data) {
    document.dispatchEvent(new CustomEvent('quil-to-host', { detail: JSON.stringify([kind, data]) }));
  };
  var kind_of = function (v) {
    if (v === undefined) return ['u'];
    if (v === null) return ['z'];
    if (typeof v === 'boolean') return ['b', v];
    if (typeof v === 'number') return ['n', isFinite(v) ? v : 0, String(v)];
    if (typeof v === 'string') return ['s', v];
    var text = '';
    try { text = String(v); } catch (e) { }
    return ['o', text];
  };
  var call = function (name, method, args) {
    var id = next++;
    return new Promise(function (resolve, reject) {
      pending.set(id, [resolve, reject]);
      send('call', [id, name, method, args.map(kind_of)]);
    });
  };
  document.addEventListener('quil-from-host', function (e) {
    var d;
    try { d = JSON.parse(e.detail); } catch (x) { return; }
    if (!Array.isArray(d) || !pending.has(d[0])) return;
    var p = pending.get(d[0]);
    pending.delete(d[0]);
    if (d[1]) p[0](d[2]); else p[1](new Error('refused'));
  });
  var external = new Proxy({}, {
    get: function (target, property) {
      if (typeof property !== 'string') return undefined;
      var at = lower.indexOf(property.toLowerCase());
      if (at < 0) return undefined;
      return function () { return call(property, true, Array.prototype.slice.call(arguments)); };
    },
    set: function (target, property, value) {
      if (typeof property === 'string') call(property, false, [value]).catch(function () { });
      return true;
    }
  });
  try { Object.defineProperty(window, 'external', { value: external, configurable: true }); } catch (e) { }
  window.addEventListener('error', function (e) {
    send('error', [e.lineno | 0, e.colno | 0, String(e.message), String(e.filename)]);
  });
})();
)js";

// In the program's world: the calls and errors of the page's world go to
// the program with the document's real address; answers come back as
// events; clicks, the pointer and the document's META elements are told.
constexpr char BRIDGE_WORLD[] = R"js(
(function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.quil;
  if (!handler) return;
  var top = window === window.top;
  var post = function (m) {
    m.url = String(location.href);
    m.top = top;
    return handler.postMessage(m);
  };
  var answer = function (id, ok, value) {
    document.dispatchEvent(new CustomEvent('quil-from-host',
      { detail: JSON.stringify([id, ok, value === undefined ? null : value]) }));
  };
  document.addEventListener('quil-to-host', function (e) {
    var d;
    try { d = JSON.parse(e.detail); } catch (x) { return; }
    if (!Array.isArray(d)) return;
    var body = Array.isArray(d[1]) ? d[1] : [];
    if (d[0] === 'call') {
      var id = body[0];
      post({ kind: 'call', name: String(body[1]), method: !!body[2],
             args: Array.isArray(body[3]) ? body[3] : [] })
        .then(function (v) { answer(id, true, v); }, function () { answer(id, false, null); });
    } else if (d[0] === 'error') {
      post({ kind: 'error', line: body[0] | 0, character: body[1] | 0,
             message: String(body[2]), source: String(body[3]) });
    }
  });
  var pointer = function (kind) {
    return function (e) {
      var t = e.target && e.target.nodeType === 1 ? e.target : null;
      var link = t && t.closest ? t.closest('a[href]') : null;
      post({ kind: kind, tag: t ? String(t.tagName).toUpperCase() : '', id: t ? String(t.id) : '',
             href: link ? String(link.href) : '', x: e.clientX | 0, y: e.clientY | 0 });
    };
  };
  var takes_text = function (t) {
    if (!t || t.nodeType !== 1) return false;
    if (t.isContentEditable) return true;
    var tag = String(t.tagName).toUpperCase();
    if (tag === 'TEXTAREA') return true;
    if (tag !== 'INPUT') return false;
    var type = String(t.type || 'text').toLowerCase();
    return ['text', 'search', 'url', 'tel', 'email', 'password', 'number'].indexOf(type) >= 0;
  };
  document.addEventListener('focusin', function (e) { post({ kind: 'focus', text: takes_text(e.target) }); }, true);
  document.addEventListener('focusout', function () { post({ kind: 'focus', text: false }); }, true);
  document.addEventListener('click', pointer('click'), true);
  document.addEventListener('mouseover', pointer('mouseover'), true);
  document.addEventListener('mouseout', pointer('mouseout'), true);
  if (top) {
    document.addEventListener('DOMContentLoaded', function () {
      // One text for all: fields URI-encoded, a blank between them and a
      // comma after each element (neither is left by the encoding).
      var metas = [];
      var list = document.getElementsByTagName('meta');
      var field = function (m, name) { return encodeURIComponent(m.getAttribute(name) || ''); };
      for (var i = 0; i < list.length; ++i)
        metas.push(field(list[i], 'name') + ' ' + field(list[i], 'content') + ' ' + field(list[i], 'url'));
      post({ kind: 'document', title: String(document.title), metas: metas.join(',') });
    });
  }
})();
)js";

} // namespace

std::string page_world_script(const std::vector<std::u16string>& external_methods)
{
    std::string script = "(function () {\n  var names = [";
    for (size_t i = 0; i < external_methods.size(); ++i)
        script += (i ? ", " : "") + script_literal(external_methods[i]);
    script += "];";
    return script + PAGE_WORLD_BODY;
}

const char* bridge_world_script()
{
    return BRIDGE_WORLD;
}

} // namespace quil::platform
