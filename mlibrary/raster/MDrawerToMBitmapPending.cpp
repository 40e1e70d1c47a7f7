#include "raster/MDrawerToMBitmap.h"

//==============================================================================
// Software drawer operations whose raster routines are not part of the library yet: each
// draws nothing. An operation moves out of this file into the file of its routine when that
// routine is added.
//==============================================================================

void MDrawerToMBitmap::AlignedTextOutCore(MFont&, MRectT<int>, const MStringT<60>&, MSet<char>, MColor,
                                          MColorOp::Enum) {}
