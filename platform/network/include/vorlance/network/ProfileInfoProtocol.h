#pragma once
// One profile entry of the profile service, as the download path uses it: the
// fields the film, print and camera profile records all begin with, so that a
// record's entry is its base part (`static_cast<ProfileInfoProtocol&>(record)`).

#include "vorlance/user/profile/CatalogueFields.h"

namespace vorlance::network {

using ProfileInfoProtocol = common::profile::CatalogueFields;

}  // namespace vorlance::network
