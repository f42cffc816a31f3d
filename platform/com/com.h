#pragma once
// The part of COM that in-process servers and their hosts use: HRESULT codes,
// GUIDs, IUnknown, class factories, task memory, loading an in-process server
// by the absolute path that its registration names, and a small reference
// holder. Calls never throw; every failure is an HRESULT.
#include "platform/win32/windef.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

using HRESULT = std::int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001u);
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);
constexpr HRESULT E_POINTER = HRESULT(0x80004003u);
constexpr HRESULT E_ABORT = HRESULT(0x80004004u);
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_UNEXPECTED = HRESULT(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = HRESULT(0x80070005u);
constexpr HRESULT E_HANDLE = HRESULT(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = HRESULT(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = HRESULT(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = HRESULT(0x80040154u);
constexpr HRESULT CO_E_DLLNOTFOUND = HRESULT(0x8004F002u);
constexpr HRESULT CO_E_ERRORINDLL = HRESULT(0x800401F9u);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
constexpr HRESULT HRESULT_FROM_WIN32(LONG error)
{
    return error <= 0 ? HRESULT(error) : HRESULT((DWORD(error) & 0x0000FFFFu) | 0x80070000u);
}

struct GUID
{
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID &;
using REFCLSID = const CLSID &;
using REFGUID = const GUID &;

constexpr bool IsEqualGUID(REFGUID a, REFGUID b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}
constexpr bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
constexpr bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }

constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// Text form in braces, upper-case hex: "{4D36E972-E325-11CE-BFC1-08002BE10318}".
std::string GuidToString(REFGUID guid);
// Parses the text form (braces required, hex of either case); false on any
// other text, leaving *guid untouched.
bool GuidFromString(const std::string &text, GUID *guid);
// A new random (version 4) GUID.
GUID NewGuid();

// Every interface names its IID through this trait (see KESTREL_INTERFACE_IID).
template <typename Interface>
struct InterfaceIid;
template <typename Interface>
constexpr REFIID IidOf() { return InterfaceIid<Interface>::value; }
#define KESTREL_INTERFACE_IID(Interface, iid)                                                     \
    template <>                                                                                   \
    struct InterfaceIid<Interface>                                                                \
    {                                                                                             \
        static constexpr const IID &value = iid;                                                  \
    }

struct IUnknown
{
    virtual HRESULT QueryInterface(REFIID iid, void **object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
KESTREL_INTERFACE_IID(IUnknown, IID_IUnknown);

struct IClassFactory : IUnknown
{
    virtual HRESULT CreateInstance(IUnknown *outer, REFIID iid, void **object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
KESTREL_INTERFACE_IID(IClassFactory, IID_IClassFactory);

// Task memory: what a callee allocates and the caller frees.
void *CoTaskMemAlloc(std::size_t size);
void CoTaskMemFree(void *memory);
// A copy of text in task memory (null when out of memory).
char *CoTaskMemStrDup(const std::string &text);

// The entry points of an in-process server module.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID clsid, REFIID iid, void **object);
using DllCanUnloadNowFn = HRESULT (*)();

// Loads the in-process server at modulePath (it must be absolute: a module is
// never searched for) and asks its DllGetClassObject for the class factory.
// A module stays loaded for the life of the process, as objects and widgets
// of it may outlive any one call.
HRESULT CoGetClassObjectFromModule(const std::string &modulePath, REFCLSID clsid, REFIID iid,
                                   void **object);
// The same through the class's registration: HKEY_CLASSES_ROOT
// "CLSID\{...}\InprocServer32" names the module.
HRESULT CoGetClassObject(REFCLSID clsid, REFIID iid, void **object);
// Class factory, then CreateInstance (no aggregation).
HRESULT CoCreateInstance(REFCLSID clsid, REFIID iid, void **object);
// Asks the loaded module at modulePath whether it can be unloaded (its
// DllCanUnloadNow); S_FALSE when it is still in use or not loaded.
HRESULT CoModuleCanUnloadNow(const std::string &modulePath);

// Holds one reference to an interface and releases it when it goes.
template <typename T>
class ComPtr
{
public:
    ComPtr() = default;
    ComPtr(T *p) : m_p(p) { if (m_p) m_p->AddRef(); }
    ComPtr(const ComPtr &other) : ComPtr(other.m_p) {}
    ComPtr(ComPtr &&other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ~ComPtr() { reset(); }
    ComPtr &operator=(ComPtr other) noexcept { std::swap(m_p, other.m_p); return *this; }

    // Takes over a reference that the caller already owns.
    static ComPtr attach(T *p) { ComPtr result; result.m_p = p; return result; }
    T *detach() { return std::exchange(m_p, nullptr); }
    void reset() { if (T *p = std::exchange(m_p, nullptr)) p->Release(); }
    // For out parameters: releases what is held and gives the slot.
    T **put() { reset(); return &m_p; }
    void **putVoid() { return reinterpret_cast<void **>(put()); }

    T *get() const { return m_p; }
    T *operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

    template <typename U>
    HRESULT as(ComPtr<U> *out) const
    {
        if (!m_p)
            return E_POINTER;
        return m_p->QueryInterface(IidOf<U>(), out->putVoid());
    }

private:
    T *m_p = nullptr;
};

// Reference counting and QueryInterface for a class that implements the
// given interfaces; IUnknown answers with the first of them. Starts with one
// reference, which the creator owns (hold it with ComPtr::attach).
template <typename... Interfaces>
class ComObject : public Interfaces...
{
public:
    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown)
            *object = static_cast<First<Interfaces...> *>(this);
        else
            (void)((iid == IidOf<Interfaces>() ? (*object = static_cast<Interfaces *>(this), true) : false) || ...);
        if (!*object)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;

private:
    template <typename F, typename...>
    struct FirstOf { using type = F; };
    template <typename... Is>
    using First = typename FirstOf<Is...>::type;

    std::atomic<ULONG> m_refs{1};
};

// An enumerator (Next, Skip, Reset) over a fixed list of Item pointers, for
// an IEnumXxx interface that hands out Items.
template <typename EnumInterface, typename Item>
class ComEnumerator : public ComObject<EnumInterface>
{
public:
    explicit ComEnumerator(std::vector<ComPtr<Item>> items) : m_items(std::move(items)) {}

    HRESULT Next(ULONG count, Item **out, ULONG *fetched) override
    {
        if (!out)
            return E_POINTER;
        ULONG n = 0;
        for (; n < count && m_next < m_items.size(); ++n, ++m_next) {
            out[n] = m_items[m_next].get();
            out[n]->AddRef();
        }
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        m_next = std::min(m_items.size(), m_next + count);
        return m_next < m_items.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        m_next = 0;
        return S_OK;
    }

private:
    std::vector<ComPtr<Item>> m_items;
    size_t m_next = 0;
};
