#!/usr/bin/python3
"""Checks look state documents against the member tables of their records.

Each argument is a file written by the plug-in's state writer. Python's json
module (which takes NaN and Infinity) must load it, and every object must hold
exactly the members of its record, in writing order and with their JSON
types; "cereal_class_version" must stand first in the first object of each
versioned class (depth first) and nowhere else; the three path hashes of a
profile reference must be the FNV-1a 64-bit hashes of its paths.

Exits 0 when every file passes, else prints the faults and exits 1.
"""

import json
import sys

# Member tables: (name, type). A type is a JSON kind ("bool", "int", "uint64",
# "number", "string"), "range" (value, min, max numbers), another record's
# name, or ("array", record) for a sequence.
RECORDS = {
    "State": [
        ("enabled", "bool"), ("input", "Input"), ("film", "FilmProfile"), ("expand", "Expand"),
        ("print_options", "Print"), ("grain_options", "Grain"), ("bloom_options", "Bloom"),
        ("halation_options", "Halation"), ("vignette_options", "Vignette"), ("film_breath", "FilmBreath"),
        ("gate_weave", "GateWeave"), ("output", "Output"), ("export_options", "Export"),
        ("film_compression", "FilmCompression"), ("film_damage", "FilmDamage"), ("overscan", "Overscan"),
    ],
    "Input": [
        ("enabled", "bool"), ("space.type", "int"), ("space.id", "string"), ("space.name", "string"),
        ("space.expandable", "bool"), ("space.transform_func.is_identity", "bool"),
        ("space.transform_lut.is_identity", "bool"), ("camera", "Camera"), ("ca_reduction", "CAReduction"),
        ("wb", "WhiteBalance"), ("precision_half", "bool"), ("space_active", "bool"), ("developer", "Developer"),
    ],
    "Camera": [("enabled", "bool"), ("profile", "CLutFile"), ("exposure", "Camera::Exposure")],
    "Camera::Exposure": [
        ("enabled", "bool"), ("compensation", "number"), ("min", "number"), ("max", "number"), ("delim", "number"),
    ],
    "CAReduction": [("enabled", "bool"), ("basic_size", "number"), ("amount", "range"), ("details", "range")],
    "WhiteBalance": [("temperature", "range"), ("tint", "range")],
    "Developer": [
        ("enabled", "bool"), ("contrast", "range"), ("midtone_point", "range"), ("color_contrast", "range"),
        ("color_boost", "range"),
    ],
    "FilmProfile": [
        ("enabled", "bool"), ("iso_index", "number"), ("compression_impact", "range"),
        ("compression_enabled", "bool"), ("profile", "CLutFile"), ("compensate_paper", "bool"),
    ],
    "CLutFile": [
        ("id", "string"), ("is_exist", "bool"), ("normalize", "bool"), ("id_hash", "uint64"),
        ("local_path", "string"), ("cache_dir_path", "string"), ("storage_dir_path", "string"),
        ("path_hash", "uint64"), ("cache_dir_hash", "uint64"), ("storage_dir_hash", "uint64"),
    ],
    "Expand": [
        ("enabled", "bool"), ("auto_enabled", "bool"), ("blacks", "Cut"), ("whites", "Cut"),
        ("value.mode", "int"), ("value.impact", "number"), ("clipping", "Clipping"),
    ],
    "Cut": [("value", "number"), ("min", "number"), ("max", "number")],
    "Clipping": [("low", "number"), ("high", "number")],
    "Print": [
        ("enabled", "bool"), ("print_density", "number"), ("exposure", "number"), ("tonal_contrast", "range"),
        ("color_density", "range"), ("saturation", "range"), ("print_film_emulation", "bool"),
        ("print_model", "int"), ("color_head", "ColorHead"), ("cineon_print_space", "bool"),
        ("print_media", "FilmProfile"), ("toning", "SplitToning"),
    ],
    "ColorHead": [
        ("enabled", "bool"), ("yellow", "range"), ("magenta", "range"), ("cyan", "range"),
        ("preserve_exposure", "range"), ("blending", "ColorHead::Blending"), ("preserve_density", "bool"),
        ("colors_gang", "bool"),
    ],
    "ColorHead::Blending": [("mode", "int"), ("opacity", "range")],
    "SplitToning": [("enabled", "bool"), ("shadows", "range"), ("midtones", "range"), ("highlights", "range")],
    "Grain": [
        ("scale", "range"), ("enabled", "bool"), ("canvas_size", "CanvasSize"), ("amount", "range"),
        ("shadows", "range"), ("midtones", "range"), ("highlights", "range"), ("color", "range"),
        ("cluster_size", "number"), ("rotation", "number"), ("is_colored", "bool"), ("is_clustered", "bool"),
        ("resolution_factor", "range"), ("resolution_type", "int"), ("type", "int"),
    ],
    "CanvasSize": [("width", "number"), ("height", "number")],
    "MaskView": [("mode", "bool"), ("level", "number")],
    "Bloom": [
        ("enabled", "bool"), ("mask_view", "MaskView"), ("basic_size", "number"), ("lights_mask_level", "range"),
        ("edges_mask", "EdgesMask"), ("bloom", "Glow"), ("falloff", "range"), ("saturation", "range"),
        ("impact", "range"),
    ],
    "EdgesMask": [
        ("edge_radius", "number"), ("edge_width", "number"), ("edge_strength", "number"),
        ("details_radius", "range"),
    ],
    "Glow": [
        ("thresholds", "Thresholds"), ("diffusion_amount", "range"), ("brightness_amplify", "range"),
        ("inverse_mask", "InverseMask"),
    ],
    "Thresholds": [("upper_value", "number"), ("min", "number"), ("max", "number")],
    "InverseMask": [("edge_radius", "number")],
    "Halation": [
        ("enabled", "bool"), ("basic_size", "number"), ("mask_view", "MaskView"), ("exposure", "HalationExposure"),
        ("local_diffusion", "range"), ("hue", "range"), ("power", "range"), ("blue_compensation", "range"),
        ("global_diffusion", "range"), ("opacity", "range"), ("smoothness", "range"),
    ],
    "HalationExposure": [("threshold", "range"), ("low", "range"), ("high", "range")],
    "Vignette": [
        ("enabled", "bool"), ("mask_view", "MaskView"), ("gradient", "Gradient"), ("exposure", "range"),
        ("position", "Position"), ("ratio", "range"), ("opacity", "range"),
    ],
    "Gradient": [("value0", "range"), ("value1", "range")],
    "Position": [("coord", "Coord"), ("in_progress", "bool")],
    "Coord": [("value0", "number"), ("value1", "number")],
    "FilmBreath": [
        ("enabled", "bool"), ("period", "int"), ("length", "int"), ("exposure", "TimeCurve"),
        ("contrast", "TimeCurve"), ("color", "TimeCurve"), ("impact", "range"),
    ],
    "TimeCurve": [("impact", "range")],
    "GateWeave": [
        ("enabled", "bool"), ("auto_zoom", "bool"), ("period", "int"), ("length", "int"), ("scale", "number"),
        ("translate_x", "number"), ("translate_y", "number"), ("angle", "number"),
        ("translate_curve_x", "TimeCurve"), ("translate_curve_y", "TimeCurve"), ("rotate", "TimeCurve"),
        ("impact", "range"),
    ],
    "Output": [
        ("false_colors", "FalseColors"), ("opacity", "range"), ("space_active", "bool"),
        ("clipping_colors", "ClippingColors"),
    ],
    "FalseColors": [("enabled", "bool"), ("scale_enabled", "bool")],
    "ClippingColors": [("enabled", "bool")],
    "Export": [
        ("options.resolution", "int"), ("enabled.grain", "bool"), ("enabled.bloom", "bool"),
        ("enabled.halation", "bool"), ("enabled.vignette", "bool"), ("enabled.auto_expand", "bool"),
        ("enabled.film_breath", "bool"), ("enabled.gate_weave", "bool"), ("enabled.camera_profile", "bool"),
        ("enabled.film_damage", "bool"), ("enabled.film_compression", "bool"), ("enabled.developer", "bool"),
        ("enabled.overscan", "bool"),
    ],
    "FilmCompression": [
        ("enabled", "bool"), ("impact", "range"), ("white_point", "Cut"), ("range", "range"),
        ("color_density", "range"),
    ],
    "FilmDamage": [
        ("enabled", "bool"), ("opacity", "range"), ("chromaticity", "range"), ("total_amount", "range"),
        ("period", "int"), ("length", "int"), ("period_jitter", "bool"), ("damage_types", ("array", "PatchState")),
        ("amount_jitter", "bool"), ("freeze", "bool"),
    ],
    "PatchState": [
        ("enabled", "bool"), ("id", "string"), ("name", "string"), ("amount", "range"), ("opacity", "range"),
        ("scale", "range"), ("size_balance", "range"), ("negative_balance", "range"), ("chromaticity", "range"),
    ],
    "Overscan": [
        ("enabled", "bool"), ("id", "string"), ("gate_shape_id", "string"), ("scale", "range"),
        ("gate_defocus", "range"), ("exposure", "number"), ("static_gate", "bool"), ("perforation_mode", "int"),
        ("flip", "bool"), ("lens_zoom", "range"), ("offset_x", "range"), ("offset_y", "range"),
        ("film_orientation", "int"),
    ],
}

# The class versions the writer registers; classes not listed carry none.
VERSIONS = {
    "State": 7, "Input": 8, "Camera": 2, "Camera::Exposure": 0, "CAReduction": 1, "WhiteBalance": 1,
    "Developer": 2, "FilmProfile": 3, "Expand": 2, "Cut": 1, "Print": 5, "ColorHead": 2,
    "ColorHead::Blending": 0, "SplitToning": 2, "Grain": 5, "Bloom": 2, "Halation": 3, "Vignette": 2,
    "FilmBreath": 2, "TimeCurve": 0, "GateWeave": 2, "Output": 4, "FalseColors": 3, "ClippingColors": 1,
    "Export": 4, "FilmCompression": 1, "FilmDamage": 3, "PatchState": 2, "Overscan": 2,
}

VERSION_KEY = "cereal_class_version"


def fnv1a64(text):
    value = 14695981039346656037
    for byte in text.encode("utf-8"):
        value ^= byte
        value = (value * 1099511628211) % (1 << 64)
    return value


class Checker:
    def __init__(self, path):
        self.path = path
        self.faults = []
        self.seen = set()

    def fault(self, where, text):
        self.faults.append("%s: %s: %s" % (self.path, where, text))

    def scalar(self, where, kind, value):
        is_int = isinstance(value, int) and not isinstance(value, bool)
        if kind == "bool":
            ok = isinstance(value, bool)
        elif kind == "int":
            ok = is_int and -(1 << 31) <= value < (1 << 31)
        elif kind == "uint64":
            ok = is_int and 0 <= value < (1 << 64)
        elif kind == "number":
            # The writer writes every float with a fraction or an exponent, or
            # as NaN or an infinity; never as a bare integer.
            ok = isinstance(value, float)
        elif kind == "string":
            ok = isinstance(value, str)
        else:
            raise AssertionError(kind)
        if not ok:
            self.fault(where, "%r is not of type %s" % (value, kind))

    def member(self, where, kind, value):
        if isinstance(kind, tuple):
            if not isinstance(value, list):
                self.fault(where, "not an array")
                return
            for i, element in enumerate(value):
                self.record("%s[%d]" % (where, i), kind[1], element)
        elif kind == "range":
            self.plain(where, [("value", "number"), ("min", "number"), ("max", "number")], value)
        elif kind in RECORDS:
            self.record(where, kind, value)
        else:
            self.scalar(where, kind, value)

    def plain(self, where, members, value):
        if not isinstance(value, dict):
            self.fault(where, "not an object")
            return
        names = list(value.keys())
        expected = [name for name, _ in members]
        if names != expected:
            self.fault(where, "members %s, expected %s" % (names, expected))
            return
        for name, kind in members:
            self.member(where + "." + name, kind, value[name])

    def record(self, where, name, value):
        if not isinstance(value, dict):
            self.fault(where, "not an object")
            return
        members = dict(value)
        if name in VERSIONS and name not in self.seen:
            self.seen.add(name)
            keys = list(value.keys())
            if not keys or keys[0] != VERSION_KEY:
                self.fault(where, "the first %s object does not start with %s" % (name, VERSION_KEY))
            elif value[VERSION_KEY] != VERSIONS[name] or isinstance(value[VERSION_KEY], bool):
                self.fault(where, "%s %r, expected %d" % (VERSION_KEY, value[VERSION_KEY], VERSIONS[name]))
            members.pop(VERSION_KEY, None)
        elif VERSION_KEY in value:
            self.fault(where, "%s carries %s" % (name, VERSION_KEY))
            members.pop(VERSION_KEY, None)
        self.plain(where, RECORDS[name], members)
        if name == "CLutFile" and isinstance(members.get("local_path"), str):
            for path_key, hash_key in (("local_path", "path_hash"), ("cache_dir_path", "cache_dir_hash"),
                                       ("storage_dir_path", "storage_dir_hash")):
                if isinstance(members.get(path_key), str) and members.get(hash_key) != fnv1a64(members[path_key]):
                    self.fault(where, "%s is not the hash of %s" % (hash_key, path_key))


def check(path):
    checker = Checker(path)
    with open(path, "rb") as handle:
        text = handle.read().decode("utf-8")
    document = json.loads(text, object_pairs_hook=lambda pairs: _ordered(checker, path, pairs))
    if not isinstance(document, dict) or list(document.keys()) != ["state"]:
        checker.fault("root", "the root must hold the one member state")
    else:
        checker.record("state", "State", document["state"])
    if text.endswith("\n"):
        checker.fault("text", "a line break follows the closing brace")
    return checker.faults


def _ordered(checker, path, pairs):
    names = [name for name, _ in pairs]
    if len(set(names)) != len(names):
        checker.fault("object", "repeated member names %s" % names)
    return dict(pairs)


def main(paths):
    faults = []
    for path in paths:
        faults.extend(check(path))
    for fault in faults:
        print(fault)
    return 1 if faults or not paths else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
