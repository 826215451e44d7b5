#pragma once
// The binary interface of the automation layer: result codes, identifiers,
// the variant record, the type description and the interfaces of objects
// that hosts reach without C++ linkage (C programs, Python ctypes, other
// compilers). Every interface is a pointer to a table of functions whose
// first argument is the object itself; the slot order below is fixed and
// is the order of the virtual functions in C++.
//
// Ownership rules, as hosts rely on them:
// - A text (BSTR) is UTF-8, NUL-terminated and allocated with malloc: the
//   receiver of a result variant frees it with free(); texts passed in are
//   only read during the call.
// - Arguments of Invoke are in natural order (the first parameter first).
// - Every interface pointer handed out carries one reference for the
//   receiver, released with Release.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t QZHRESULT;

#define QZ_S_OK ((QZHRESULT)0)
#define QZ_S_FALSE ((QZHRESULT)1)
#define QZ_E_NOTIMPL ((QZHRESULT)0x80004001)
#define QZ_E_NOINTERFACE ((QZHRESULT)0x80004002)
#define QZ_E_POINTER ((QZHRESULT)0x80004003)
#define QZ_E_FAIL ((QZHRESULT)0x80004005)
#define QZ_E_UNEXPECTED ((QZHRESULT)0x8000FFFF)
#define QZ_E_OUTOFMEMORY ((QZHRESULT)0x8007000E)
#define QZ_E_INVALIDARG ((QZHRESULT)0x80070057)
#define QZ_DISP_E_MEMBERNOTFOUND ((QZHRESULT)0x80020003)
#define QZ_DISP_E_TYPEMISMATCH ((QZHRESULT)0x80020005)
#define QZ_DISP_E_UNKNOWNNAME ((QZHRESULT)0x80020006)
#define QZ_DISP_E_EXCEPTION ((QZHRESULT)0x80020009)
#define QZ_DISP_E_OVERFLOW ((QZHRESULT)0x8002000A)
#define QZ_DISP_E_BADPARAMCOUNT ((QZHRESULT)0x8002000E)
#define QZ_CLASS_E_NOAGGREGATION ((QZHRESULT)0x80040110)
#define QZ_CLASS_E_CLASSNOTAVAILABLE ((QZHRESULT)0x80040111)
#define QZ_CONNECT_E_NOCONNECTION ((QZHRESULT)0x80040200)
#define QZ_CONNECT_E_CANNOTCONNECT ((QZHRESULT)0x80040202)
#define QZ_SELFREG_E_TYPELIB ((QZHRESULT)0x80040200)
#define QZ_SELFREG_E_CLASS ((QZHRESULT)0x80040201)

#define QZ_SUCCEEDED(hr) ((QZHRESULT)(hr) >= 0)
#define QZ_FAILED(hr) ((QZHRESULT)(hr) < 0)

// A 128-bit identifier, written as text "{8-4-4-4-12}" in upper case.
typedef struct QZGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
} QZGuid;

// Variant type codes (the automation numbering).
enum QZVarType {
    QZ_VT_EMPTY = 0,
    QZ_VT_NULL = 1,
    QZ_VT_I2 = 2,
    QZ_VT_I4 = 3,
    QZ_VT_R4 = 4,
    QZ_VT_R8 = 5,
    QZ_VT_DATE = 7,
    QZ_VT_BSTR = 8,
    QZ_VT_ERROR = 10,
    QZ_VT_BOOL = 11,
    QZ_VT_VARIANT = 12,
    QZ_VT_UI1 = 17,
    QZ_VT_UI2 = 18,
    QZ_VT_UI4 = 19,
    QZ_VT_I8 = 20,
    QZ_VT_BYREF = 0x4000
};

// VARIANT_BOOL values.
#define QZ_VARIANT_TRUE ((int16_t)-1)
#define QZ_VARIANT_FALSE ((int16_t)0)

// One value: a type code and the value it selects. A VT_BYREF variant
// points at a value of the base type that the callee may write; with
// VT_BYREF|VT_BSTR the callee frees the old text and stores a new one.
// 16 bytes.
typedef struct QZVariant {
    uint16_t vt;
    uint16_t reserved1;
    uint16_t reserved2;
    uint16_t reserved3;
    union {
        int64_t llVal;
        int32_t lVal;
        uint32_t ulVal;
        int16_t iVal;
        uint16_t uiVal;
        uint8_t bVal;
        float fltVal;
        double dblVal;
        double date;     // days since 1899-12-30, the fraction the local time of day
        int16_t boolVal; // QZ_VARIANT_TRUE or QZ_VARIANT_FALSE
        int32_t scode;
        char* bstrVal;
        void* byref;
        int32_t* plVal;
        int16_t* piVal;
        float* pfltVal;
        double* pdblVal;
        char** pbstrVal;
        int64_t* pllVal;
    } value;
} QZVariant;

// The type description of a dispatch interface, readable at run time.
typedef struct QZParamInfo {
    const char* name;
    uint16_t vt;
} QZParamInfo;

typedef struct QZMemberInfo {
    int32_t dispid;
    const char* name;
    uint16_t returnVt; // QZ_VT_EMPTY: no result
    uint16_t paramCount;
    const QZParamInfo* params;
} QZMemberInfo;

typedef struct QZTypeInfo {
    const char* libraryName;
    const char* interfaceName;
    const char* eventInterfaceName;
    QZGuid libraryId;
    QZGuid interfaceId;
    QZGuid eventInterfaceId;
    uint16_t versionMajor;
    uint16_t versionMinor;
    uint32_t lcid;
    const QZMemberInfo* methods; // sorted by dispatch id
    uint32_t methodCount;
    const QZMemberInfo* events; // sorted by dispatch id
    uint32_t eventCount;
} QZTypeInfo;

// The exports of a module: the class object of a class, whether the module
// may be unloaded (QZ_S_OK) or not (QZ_S_FALSE), and self-registration.
typedef QZHRESULT (*QZGetClassObjectFn)(const QZGuid* clsid, const QZGuid* iid, void** out);
typedef QZHRESULT (*QZCanUnloadNowFn)(void);
typedef QZHRESULT (*QZRegisterServerFn)(void);
typedef QZHRESULT (*QZRegisterServerAtFn)(const char* root);

#ifdef __cplusplus
} // extern "C"

// The interfaces, as C++ sees them. No virtual destructor: the table holds
// exactly the slots listed, in this order.
struct IQZUnknown {
    virtual QZHRESULT QueryInterface(const QZGuid* iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
};

// Late-bound calls: names to dispatch ids (ASCII case ignored), calls by id.
// Invoke answers QZ_DISP_E_MEMBERNOTFOUND for an unknown id,
// QZ_DISP_E_BADPARAMCOUNT for a wrong count and QZ_DISP_E_TYPEMISMATCH or
// QZ_DISP_E_OVERFLOW with the failing argument's index in *argErr. The
// result may be null; otherwise it is overwritten (not cleared first).
struct IQZDispatch : IQZUnknown {
    virtual QZHRESULT GetIDsOfNames(const char* name, int32_t* dispid) = 0;
    virtual QZHRESULT Invoke(int32_t dispid, const QZVariant* args, uint32_t argc,
                             QZVariant* result, uint32_t* argErr) = 0;
    virtual QZHRESULT GetTypeInfo(const QZTypeInfo** info) = 0;
};

struct IQZClassFactory : IQZUnknown {
    virtual QZHRESULT CreateInstance(IQZUnknown* outer, const QZGuid* iid, void** out) = 0;
    virtual QZHRESULT LockServer(int32_t lock) = 0;
};

// One outgoing interface of an object: sinks advised here receive its events
// as IQZDispatch::Invoke calls, in advise order.
struct IQZConnectionPoint : IQZUnknown {
    virtual QZHRESULT GetConnectionInterface(QZGuid* iid) = 0;
    virtual QZHRESULT Advise(IQZUnknown* sink, uint32_t* cookie) = 0;
    virtual QZHRESULT Unadvise(uint32_t cookie) = 0;
};

struct IQZConnectionPointContainer : IQZUnknown {
    virtual QZHRESULT FindConnectionPoint(const QZGuid* iid, IQZConnectionPoint** out) = 0;
};

#else

// The same interfaces for C: each object starts with a pointer to its table.
typedef struct IQZUnknown IQZUnknown;
typedef struct IQZDispatch IQZDispatch;
typedef struct IQZClassFactory IQZClassFactory;
typedef struct IQZConnectionPoint IQZConnectionPoint;
typedef struct IQZConnectionPointContainer IQZConnectionPointContainer;

#define QZ_UNKNOWN_SLOTS(T)                                                                        \
    QZHRESULT (*QueryInterface)(T * self, const QZGuid* iid, void** out);                          \
    uint32_t (*AddRef)(T * self);                                                                  \
    uint32_t (*Release)(T * self);

typedef struct IQZUnknownVtbl {
    QZ_UNKNOWN_SLOTS(IQZUnknown)
} IQZUnknownVtbl;
struct IQZUnknown {
    const IQZUnknownVtbl* vtbl;
};

typedef struct IQZDispatchVtbl {
    QZ_UNKNOWN_SLOTS(IQZDispatch)
    QZHRESULT (*GetIDsOfNames)(IQZDispatch* self, const char* name, int32_t* dispid);
    QZHRESULT (*Invoke)(IQZDispatch* self, int32_t dispid, const QZVariant* args, uint32_t argc,
                        QZVariant* result, uint32_t* argErr);
    QZHRESULT (*GetTypeInfo)(IQZDispatch* self, const QZTypeInfo** info);
} IQZDispatchVtbl;
struct IQZDispatch {
    const IQZDispatchVtbl* vtbl;
};

typedef struct IQZClassFactoryVtbl {
    QZ_UNKNOWN_SLOTS(IQZClassFactory)
    QZHRESULT (*CreateInstance)(IQZClassFactory* self, IQZUnknown* outer, const QZGuid* iid,
                                void** out);
    QZHRESULT (*LockServer)(IQZClassFactory* self, int32_t lock);
} IQZClassFactoryVtbl;
struct IQZClassFactory {
    const IQZClassFactoryVtbl* vtbl;
};

typedef struct IQZConnectionPointVtbl {
    QZ_UNKNOWN_SLOTS(IQZConnectionPoint)
    QZHRESULT (*GetConnectionInterface)(IQZConnectionPoint* self, QZGuid* iid);
    QZHRESULT (*Advise)(IQZConnectionPoint* self, IQZUnknown* sink, uint32_t* cookie);
    QZHRESULT (*Unadvise)(IQZConnectionPoint* self, uint32_t cookie);
} IQZConnectionPointVtbl;
struct IQZConnectionPoint {
    const IQZConnectionPointVtbl* vtbl;
};

typedef struct IQZConnectionPointContainerVtbl {
    QZ_UNKNOWN_SLOTS(IQZConnectionPointContainer)
    QZHRESULT (*FindConnectionPoint)(IQZConnectionPointContainer* self, const QZGuid* iid,
                                     IQZConnectionPoint** out);
} IQZConnectionPointContainerVtbl;
struct IQZConnectionPointContainer {
    const IQZConnectionPointContainerVtbl* vtbl;
};

#undef QZ_UNKNOWN_SLOTS

#endif
