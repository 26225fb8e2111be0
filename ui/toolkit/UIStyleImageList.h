// The editor's style images as data: the 58 drawn as PNG artwork and the ten
// families of dial and slider frames rendered from the three design texts.
// Sizes are nominal (design units, the pixel size at 100 %); dx and dy are
// added to every drawing position. This header has no dependencies, so the
// build tools that make the artwork check their output against the same
// list the editor draws from.
//
// Each UI_STYLE_IMAGE_PNG entry: name, width, height, dx, dy. The order is
// the image table's (three rows each, for 100, 200 and 300 %).
#pragma once

#define UI_STYLE_IMAGE_PNG_LIST(X)                     \
    X(HeadingEnvelope2, 160, 14, 0, 0)                 \
    X(GridButton, 39, 20, 0, 0)                        \
    X(HeadingEnvelope3, 160, 14, 0, 0)                 \
    X(EffectUnitBackgroundFiveBandEQ, 347, 76, 0, 0)   \
    X(DialDisabledSmall, 29, 33, 6, 6)                 \
    X(BypassFXOff, 78, 31, 0, 0)                       \
    X(ModulatorButtonNotFocused, 80, 46, 0, 0)         \
    X(HeadingEnvelope1, 160, 14, 0, 0)                 \
    X(UsedIndicator, 12, 12, 0, 0)                     \
    X(DeleteButton, 49, 23, 0, 0)                      \
    X(CurveHandleEndpoint, 13, 13, 0, 0)               \
    X(EffectUnitBackgroundFlanger, 347, 76, 0, 0)      \
    X(PitchBendButton, 62, 20, 0, 0)                   \
    X(DialDisabledNormal, 37, 40, 10, 10)              \
    X(BackgroundEnvelopeModulator, 690, 152, 0, 0)     \
    X(HeadingMath2, 160, 14, 0, 0)                     \
    X(UnusedIndicator, 6, 6, 0, 0)                     \
    X(AddButton, 78, 25, 0, 0)                         \
    X(MoveButton, 49, 23, 0, 0)                        \
    X(BypassFXOn, 84, 37, 0, 0)                        \
    X(HeadingMath1, 160, 14, 0, 0)                     \
    X(EffectUnitBackgroundPatternDelay, 347, 76, 0, 0) \
    X(HeadingLFO1, 160, 14, 0, 0)                      \
    X(EffectUnitBackgroundDelayLine, 347, 76, 0, 0)    \
    X(HeadingLFO2, 160, 14, 0, 0)                      \
    X(HeadingLFO3, 160, 14, 0, 0)                      \
    X(EffectUnitBackgroundBitcrusher, 347, 76, 0, 0)   \
    X(EffectUnitBackgroundTrancegate, 347, 76, 0, 0)   \
    X(CheckboxOff, 19, 21, 0, 0)                       \
    X(BackgroundMathModulator, 690, 152, 0, 0)         \
    X(CurveHandleTension, 13, 13, 0, 0)                \
    X(ModulatorsOverlay1, 80, 138, 0, 0)               \
    X(CheckboxOn, 19, 21, 0, 0)                        \
    X(PageMain, 1381, 702, 0, 0)                       \
    X(ModulatorsOverlay3, 80, 138, 0, 0)               \
    X(StateButton, 39, 20, 0, 0)                       \
    X(ModulatorsOverlay2, 80, 138, 0, 0)               \
    X(AboutPage, 648, 371, 0, 0)                       \
    X(CheckboxBypassed, 19, 21, 0, 0)                  \
    X(ModulatorButtonFocused, 80, 46, 0, 0)            \
    X(BackgroundLFOModulator, 610, 152, 0, 0)          \
    X(MoveHereButton, 78, 23, 0, 0)                    \
    X(SettingsButton, 78, 29, 0, 0)                    \
    X(ModulatorButtonNotFocusedFlipped, 80, 46, 0, 0)  \
    X(SliderDisabled, 23, 90, 0, 1)                    \
    X(HeadingMatrix, 160, 14, 0, 0)                    \
    X(BackgroundMatrix, 690, 152, 0, 0)                \
    X(SelectSamplePopup, 296, 543, 0, 0)               \
    X(TutorialLeft, 33, 25, 0, 0)                      \
    X(TutorialExit, 112, 25, 0, 0)                     \
    X(TutorialRight, 33, 25, 0, 0)                     \
    X(SampleImportPopup, 296, 244, 0, 0)               \
    X(SmallStar, 11, 10, 0, 0)                         \
    X(MTSESPBadge, 26, 22, 0, 0)                       \
    X(SampleImportButton, 87, 25, 0, 0)                \
    X(RootNotes, 264, 47, 0, 0)                        \
    X(SampleCategories, 265, 42, 0, 0)                 \
    X(HelpButton, 26, 26, 0, 0)

// The style images whose rows serve every skin (all others only skin 1 and,
// through it, the skins from 65520 up).
#define UI_STYLE_IMAGE_EVERY_SKIN_LIST(X) \
    X(HelpButton)                         \
    X(MTSESPBadge)                        \
    X(RootNotes)                          \
    X(SampleCategories)                   \
    X(SampleImportButton)                 \
    X(SampleImportPopup)                  \
    X(SelectSamplePopup)                  \
    X(SmallStar)                          \
    X(TutorialExit)                       \
    X(TutorialLeft)                       \
    X(TutorialRight)

// Frame families: name, design kind (0 slider, 1 unipolar dial, 2 bipolar
// dial), modulation layer (0 or 1), design file, node, first and last frame
// number, width, height, dx, dy. A frame's style image is named by the
// family, "/" and its number ("Slider/50").
#define UI_STYLE_IMAGE_FAMILY_LIST(X)                                                                                  \
    X(Slider, 0, 0, "res/100_tyx/TessarySynthSlider.ini", "AutoSlider", 0, 100, 29, 95, -3, 1)                         \
    X(SliderModLayer, 0, 1, "res/100_tyx/TessarySynthSlider.ini", "AutoSlider", 0, 100, 29, 95, -3, 1)                 \
    X(DialSmallBiMainLayer, 2, 0, "res/100_tyx/TessarySynthDialSmall.ini", "AutoExportGroup", 10, 90, 40, 41, 0, 0)    \
    X(DialSmallBiModLayer, 2, 1, "res/100_tyx/TessarySynthDialSmall.ini", "AutoExportGroup", 10, 90, 40, 41, 0, 0)     \
    X(DialSmallUniMainLayer, 1, 0, "res/100_tyx/TessarySynthDialSmall.ini", "AutoExportGroup", 10, 90, 40, 41, 0, 0)   \
    X(DialSmallUniModLayer, 1, 1, "res/100_tyx/TessarySynthDialSmall.ini", "AutoExportGroup", 10, 90, 40, 41, 0, 0)    \
    X(DialNormalBiMainLayer, 2, 0, "res/100_tyx/TessarySynthDialNormal.ini", "AutoExportGroup", 10, 90, 56, 55, 0, 1)  \
    X(DialNormalBiModLayer, 2, 1, "res/100_tyx/TessarySynthDialNormal.ini", "AutoExportGroup", 10, 90, 56, 55, 0, 1)   \
    X(DialNormalUniMainLayer, 1, 0, "res/100_tyx/TessarySynthDialNormal.ini", "AutoExportGroup", 10, 90, 56, 55, 0, 1) \
    X(DialNormalUniModLayer, 1, 1, "res/100_tyx/TessarySynthDialNormal.ini", "AutoExportGroup", 10, 90, 56, 55, 0, 1)

// The three design texts: pack name, node, nominal width and height.
#define UI_STYLE_DESIGN_LIST(X)                                           \
    X("res/100_tyx/TessarySynthSlider.ini", "AutoSlider", 29, 95)         \
    X("res/100_tyx/TessarySynthDialSmall.ini", "AutoExportGroup", 40, 41) \
    X("res/100_tyx/TessarySynthDialNormal.ini", "AutoExportGroup", 56, 55)
