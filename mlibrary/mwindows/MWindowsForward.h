#pragma once

//==============================================================================
// Forward declarations of the GUI toolkit's classes, all its sub-folders in one list (see
// kernel/MKernelForward.h). Controls that other headers name before they exist are declared
// here too.
//==============================================================================

class MBarMeter;
class MButton;
class MCaptionButton;
class MContent;
class MControl;
class MControlValue;
class MDocumentationContext;
class MEditTextDialog;
class MKnob;
class MLayout;
class MRenderer;
class MScrollBar;
class MSelector;
class MStyle;
class MSTML;
class MSTMLObject;
class MSTMLParagraph;
class MSTMLTableRow;
class MTracker;
class MValue;
class MVTracker;
class MWindowsModule;
