#pragma once

// The host scene interface in one include: settings elements, source base class, registration,
// scenes, the software graphics system and the text and bitmap helpers.
#include "APIInterface.h"
#include "Alloc.h"
#include "AudioSink.h"
#include "BitmapImage.h"
#include "GraphicsSystem.h"
#include "HostPaths.h"
#include "ImageSource.h"
#include "ObsString.h"
#include "ObsTypes.h"
#include "OneTextShow.h"
#include "Scene.h"
#include "SimpleTextShow.h"
#include "TextRaster.h"
#include "Texture.h"
#include "XConfig.h"
#include "XElement.h"
