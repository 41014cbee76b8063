// CBSArgs: how a binding function reads the arguments of one script call and
// writes its result, through the engine's argument slots.
#pragma once

#include <cstdint>
#include <string>

#include "platform/export.h"
#include "quill/qzvm.h"

class CRteObject;

class TESSALY_EXPORT CBSArgs
{
public:
    // signature: one letter per declared argument ("l", "so", ...), null for
    // none; only its length is used. isMethod: slot 1 holds the object, so
    // argument n is read from slot n + 1. count: -1 takes the signature's
    // length as the argument count; bindings with optional arguments pass
    // the engine's count instead and read an optional argument only when
    // the count shows it was supplied.
    CBSArgs(qzARGS* args, const char* signature, qzHTHREAD thread, bool isMethod, int32_t count = -1);

    int32_t GetArgCount() const { return m_nArgCount; }
    int32_t GetSignatureLength() const { return m_nSignatureLength; }
    int32_t GetSlotOffset() const { return m_nSlotOffset; }
    qzARGS* GetArgs() const { return m_pArgs; }
    qzHTHREAD GetThread() const { return m_hThread; }

    // Readers; n counts from 1. Only Str checks n (10003 outside 1 to the
    // argument count): the binding's signature keeps the others in range.
    int32_t Int(int32_t n) const;
    int32_t Long(int32_t n) const;
    // A negative value reads as 0.
    uint32_t ULong(int32_t n) const;
    // The engine's Boolean unchanged: 0 or -1.
    int16_t Bool(int32_t n) const;
    float Single(int32_t n) const;
    double Double(int32_t n) const;
    // The object the module handed to the engine; no reference is taken.
    CRteObject* Object(int32_t n) const;
    // A copy of the text; the engine keeps its string.
    std::string Str(int32_t n) const;
    // A copy the caller owns (its own string, one object reference).
    qzVARIANT Variant(int32_t n) const;
    void LPVariant(int32_t n, qzVARIANT* variant) const;

    // Writers of the call's result (slot 0).
    void ReturnInt(int32_t value) const;
    void ReturnLong(int32_t value) const;
    // Values above the largest Long are stored as the largest Long, so that
    // a script never sees a large count turn negative.
    void ReturnULong(uint32_t value) const;
    // 0 or -1.
    void ReturnBool(int16_t value) const;
    void ReturnSingle(float value) const;
    void ReturnDouble(double value) const;
    // The engine adopts one reference of the object: the binding hands over
    // a reference of its own (a null object is Nothing).
    void ReturnObject(CRteObject* object) const;
    void ReturnStr(const std::string& text) const;
    // The engine adopts what the variant holds.
    void ReturnVariant(const qzVARIANT& variant) const;
    void ReturnLPVariant(const qzVARIANT* variant) const;

private:
    int32_t Slot(int32_t n) const { return n + m_nSlotOffset; }

    int32_t m_nArgCount;
    int32_t m_nSignatureLength;
    int32_t m_nSlotOffset;
    qzARGS* m_pArgs;
    qzHTHREAD m_hThread;
};
