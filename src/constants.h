// Layout and model constants shared by the window, the commands and the model.
#pragma once

// Layout, in pixels.
constexpr int margin = 30;
constexpr int sliderWidth = 37;
constexpr int sliderLength = 120;
constexpr int buttonHeight = 20;
constexpr int windowWidth = 775;
constexpr int windowHeight = 512;
constexpr int dispBoxWidth = 452;
constexpr int numSlidersAcross = 3;
constexpr int interBoxWidth = 231; // margin + numSlidersAcross * (sliderWidth + margin)

// Model limits and easing steps.
constexpr double maxPrismaticLen = 10;
constexpr double rotZLim = 127;
constexpr double angStep = 1.0 / 18; // degrees per frame
constexpr double lenStep = 0.001;    // model units per frame
