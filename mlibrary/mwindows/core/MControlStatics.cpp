#include "mwindows/core/MControl.h"

#include "kernel/MRand.h"

//==============================================================================
// The process-wide objects of the control library, constructed before main in this order:
// the random generator's seed (through MRand.h: the first library unit to start seeds it from
// the clock, the others leave it alone), the documentation generator's file lists, the
// painting lock and the scratch pair of the interactive resize. They are destroyed in reverse
// order at exit.
//==============================================================================

MStringList MControl::DocumentationFilesPre;
MStringList MControl::DocumentationFiles;
MStringList MControl::DocumentationFilesPost;
MLock MControl::MPaintingInfo::Lock;
MVector2DT<int> MControlResizeAdd{0, 0};

bool MControl::CloseModalWindowsOnDeactivation = false;
