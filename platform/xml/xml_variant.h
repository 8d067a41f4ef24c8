// The value type of the XML layer: a small tagged value standing where
// automation code passes variants and length-prefixed wide strings. Texts
// are UTF-16 in char16_t; objects are shared references to a by-name
// property interface (XmlDispatch).
//
// Result codes follow the automation convention the callers test: negative
// is a failure, 0 success, 1 success with a "false" answer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quil {

using XmlResult = int32_t;
inline constexpr XmlResult XML_S_OK = 0;
inline constexpr XmlResult XML_S_FALSE = 1;
inline constexpr XmlResult XML_E_NOTIMPL = int32_t(0x80004001u);
inline constexpr XmlResult XML_E_NOINTERFACE = int32_t(0x80004002u);
inline constexpr XmlResult XML_E_POINTER = int32_t(0x80004003u);
inline constexpr XmlResult XML_E_FAIL = int32_t(0x80004005u);
inline constexpr XmlResult XML_E_ACCESSDENIED = int32_t(0x80070005u);
inline constexpr XmlResult XML_E_OUTOFMEMORY = int32_t(0x8007000Eu);
inline constexpr XmlResult XML_E_INVALIDARG = int32_t(0x80070057u);
inline constexpr XmlResult XML_DISP_E_MEMBERNOTFOUND = int32_t(0x80020003u);
inline constexpr XmlResult XML_DISP_E_PARAMNOTFOUND = int32_t(0x80020004u);
inline constexpr XmlResult XML_DISP_E_TYPEMISMATCH = int32_t(0x80020005u);
inline constexpr XmlResult XML_DISP_E_UNKNOWNNAME = int32_t(0x80020006u);
inline constexpr XmlResult XML_DISP_E_OVERFLOW = int32_t(0x8002000Au);
inline constexpr XmlResult XML_REGDB_E_CLASSNOTREG = int32_t(0x80040154u);
inline constexpr XmlResult XML_CO_E_CLASSSTRING = int32_t(0x800401F3u);

constexpr bool xml_failed(XmlResult r)
{
    return r < 0;
}

// Value kinds, numbered as automation numbers them.
inline constexpr uint16_t VT_EMPTY = 0;
inline constexpr uint16_t VT_NULL = 1;
inline constexpr uint16_t VT_I4 = 3;
inline constexpr uint16_t VT_R8 = 5;
inline constexpr uint16_t VT_BSTR = 8;
inline constexpr uint16_t VT_DISPATCH = 9;
inline constexpr uint16_t VT_ERROR = 10;
inline constexpr uint16_t VT_BOOL = 11;

class XmlDispatch;

struct XmlVariant {
    uint16_t vt = VT_EMPTY;
    int32_t i4 = 0; // VT_I4, VT_ERROR (its code), VT_BOOL (-1 true, 0 false)
    double r8 = 0; // VT_R8
    std::u16string text; // VT_BSTR
    std::shared_ptr<XmlDispatch> object; // VT_DISPATCH (may be null)

    static XmlVariant missing(); // VT_ERROR holding XML_DISP_E_PARAMNOTFOUND
    static XmlVariant null_value();
    static XmlVariant from_int(int32_t v);
    static XmlVariant from_double(double v);
    static XmlVariant from_bool(bool v);
    static XmlVariant from_text(std::u16string_view v);
    static XmlVariant from_object(std::shared_ptr<XmlDispatch> v);

    bool is_missing() const { return vt == VT_ERROR && i4 == XML_DISP_E_PARAMNOTFOUND; }
    // Empty or null: no value to store.
    bool is_blank() const { return vt == VT_EMPTY || vt == VT_NULL; }
};

// Converts src to the kind vt into dst (dst may be src). Supported targets:
// VT_BSTR, VT_I4, VT_R8, VT_BOOL. Empty converts to "" / 0 / false; null and
// errors do not convert (XML_DISP_E_TYPEMISMATCH), nor objects. A text that is
// no number gives XML_DISP_E_TYPEMISMATCH, one too big XML_DISP_E_OVERFLOW.
// On failure dst is unchanged.
XmlResult xml_variant_change_type(XmlVariant& dst, const XmlVariant& src, uint16_t vt);

// Property access by name, the late-bound interface of documents and of
// their parse-error objects. Names compare without ASCII case.
inline constexpr uint16_t DISPATCH_METHOD = 1;
inline constexpr uint16_t DISPATCH_PROPERTYGET = 2;
inline constexpr uint16_t DISPATCH_PROPERTYPUT = 4;
inline constexpr uint16_t DISPATCH_PROPERTYPUTREF = 8;

class XmlDispatch {
public:
    virtual ~XmlDispatch() = default;
    // XML_DISP_E_UNKNOWNNAME for a name the object does not have.
    virtual XmlResult get_id_of_name(std::u16string_view name, int32_t& dispid) = 0;
    // flags: one DISPATCH_ kind. Puts take argument; gets fill result.
    // XML_DISP_E_MEMBERNOTFOUND for an id or kind the object does not have.
    virtual XmlResult invoke(
        int32_t dispid, uint16_t flags, const XmlVariant* argument, XmlVariant* result)
        = 0;
};

// UTF-8 to UTF-16 and back, replacing malformed sequences with U+FFFD.
std::u16string xml_utf16_from_utf8(std::string_view utf8);
std::string xml_utf8_from_utf16(std::u16string_view utf16);

} // namespace quil
