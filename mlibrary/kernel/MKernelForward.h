#pragma once

//==============================================================================
// Forward declarations of the kernel's classes, for headers that name them only by pointer or
// reference; the code that uses one includes its own header. Each library folder has one such
// header named after the folder (vector/MVectorForward.h, graphics/MGraphicsForward.h,
// raster/MRasterForward.h, ...), holding only its own classes: a folder never declares the
// classes of the folders above it here.
//==============================================================================

template <int N>
class MStringT;
template <class P>
class MPolygonT;

class MAttribute;
class MAttributeList;
class MBuffer;
class MDateTime;
class MEventProcessor;
class MException;
class MFileFilterBase;
class MFileStream;
class MKeywordFilter;
class MLock;
class MMemoryStream;
class MModule;
class MProgressWindowOrBar;
class MResourceLibrary;
class MStream;
class MStreamReader;
class MStreamWriter;
class MStringFormatter;
class MStringList;
class MThread;
class MVariant;
class MWordParser;
class MXmlItem;
class MXmlName;
class MXmlStore;
