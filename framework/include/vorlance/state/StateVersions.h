#pragma once
// The class versions of the look state's JSON form. The writer takes a type's
// version from cereal's table and writes it into the document as
// "cereal_class_version"; the reader takes every version from the document
// itself (StateReader.h), never from this table. Which records are versioned,
// and which keys each version carries, is the records' description
// (StateDescription.h). Types not listed here (Range, Span and the nested
// groups) are plain objects without a version.

#include <cereal/cereal.hpp>

#include "vorlance/state/State.h"

CEREAL_CLASS_VERSION(vorlance::State, 7)
CEREAL_CLASS_VERSION(vorlance::states::Input, 8)
CEREAL_CLASS_VERSION(vorlance::states::Camera, 2)
CEREAL_CLASS_VERSION(vorlance::states::Camera::Exposure, 0)
CEREAL_CLASS_VERSION(vorlance::states::CAReduction, 1)
CEREAL_CLASS_VERSION(vorlance::states::WhiteBalance, 1)
CEREAL_CLASS_VERSION(vorlance::states::Developer, 2)
CEREAL_CLASS_VERSION(vorlance::states::FilmProfile, 3)
CEREAL_CLASS_VERSION(vorlance::states::Expand, 2)
CEREAL_CLASS_VERSION(vorlance::states::Cut, 1)
CEREAL_CLASS_VERSION(vorlance::states::Print, 5)
CEREAL_CLASS_VERSION(vorlance::states::ColorHead, 2)
CEREAL_CLASS_VERSION(vorlance::states::ColorHead::Blending, 0)
CEREAL_CLASS_VERSION(vorlance::states::SplitToning, 2)
CEREAL_CLASS_VERSION(vorlance::states::Grain, 5)
CEREAL_CLASS_VERSION(vorlance::states::Bloom, 2)
CEREAL_CLASS_VERSION(vorlance::states::Halation, 3)
CEREAL_CLASS_VERSION(vorlance::states::Vignette, 2)
CEREAL_CLASS_VERSION(vorlance::states::FilmDamage, 3)
CEREAL_CLASS_VERSION(vorlance::states::Overscan, 2)
CEREAL_CLASS_VERSION(vorlance::states::FilmBreath, 2)
CEREAL_CLASS_VERSION(vorlance::states::TimeCurve, 0)
CEREAL_CLASS_VERSION(vorlance::states::GateWeave, 2)
CEREAL_CLASS_VERSION(vorlance::states::Output, 4)
CEREAL_CLASS_VERSION(vorlance::states::FalseColors, 3)
CEREAL_CLASS_VERSION(vorlance::states::ClippingColors, 1)
CEREAL_CLASS_VERSION(vorlance::states::Export, 4)
CEREAL_CLASS_VERSION(vorlance::states::FilmCompression, 1)
CEREAL_CLASS_VERSION(vorlance::states::PatchState, 2)
// Registered, but a reference is written and read as a plain object without
// a version.
CEREAL_CLASS_VERSION(vorlance::states::CLutFile, 3)
