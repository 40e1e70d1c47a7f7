#pragma once

#include "kernel/MEvent.h"
#include "kernel/MString.h"
#include "mwindows/core/MContent.h"
#include "mwindows/core/MControl.h"

#include <type_traits>

class MControlContent;
class MDocumentationContext;

//==============================================================================
// MControlWithForwardGenerateDocCallback
//==============================================================================

/**
 * A control (Base: MControl or MControlContent) whose two documentation steps are events, so
 * that the owner of a control can prepare it for screenshots and write its documentation
 * without deriving a class: PrepareGenerateDoc fires OnPrepareGenerateDoc after the base has
 * prepared the control, and ForwardGenerateDoc fires OnForwardGenerateDoc with the context.
 *
 * Both events run their handlers at once, in the order they were added; an MException from a
 * handler is swallowed and any other exception reported, and the next handler runs. GUI thread
 * only, as documentation generation is.
 */
template <class Base>
class MControlWithForwardGenerateDocCallback : public Base
{
public:
    /** A plain control under parent. */
    MControlWithForwardGenerateDocCallback(MControl& parent, const MStringT<60>& name)
        requires(!std::is_base_of_v<MControlContent, Base>)
        : Base(parent, name)
    {
    }

    /** A content control under parent showing a new, empty content. */
    MControlWithForwardGenerateDocCallback(MControl& parent, const MStringT<60>& name)
        requires std::is_base_of_v<MControlContent, Base>
        : Base(parent, name, MContent())
    {
    }

    /** The base prepares the control and its children; then OnPrepareGenerateDoc runs with the control as sender. */
    void PrepareGenerateDoc() override
    {
        Base::PrepareGenerateDoc();
        MOnNotifyParams params;
        params.Sender = static_cast<MControl*>(this);
        OnPrepareGenerateDoc.ExecuteImmediately(params);
    }

    /** Runs OnForwardGenerateDoc with the control and the context; true when some handler ran to its end. */
    bool ForwardGenerateDoc(MDocumentationContext& context) override
    {
        MOnItemParams<MDocumentationContext*> params;
        params.Sender = static_cast<MControl*>(this);
        params.Item = &context;
        return OnForwardGenerateDoc.ExecuteImmediately(params);
    }

    /** Fired when the control prepares for documentation. */
    MEvent<MOnNotifyParams> OnPrepareGenerateDoc;
    /** Fired with the documentation context when the control forwards documentation. */
    MEvent<MOnItemParams<MDocumentationContext*>, MHandlerNoAdditionals> OnForwardGenerateDoc;
};
