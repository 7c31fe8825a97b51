#!/usr/bin/env python3
"""The JSON Schemas of docs/schema/ against the scenarios the project ships.

Every file of the built-in scenario and every JSON example of docs/scenario.md must be valid;
each broken document of the table below must be refused, at the field named. Usage:
    check_schemas.py <source folder>
Exit status 0 when all hold, 1 otherwise, 77 (skipped) without python3-jsonschema.
"""
import json
import pathlib
import re
import sys

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema is not installed (scripts/install-deps.sh installs it)")
    sys.exit(77)

# (schema, what is wrong, document, the path of the refused field)
BROKEN = [
    ("messages", "flag as a JSON number", [{"id": "1", "title": "A", "is_pop": 1}], [0, "is_pop"]),
    ("messages", "flag that is not a number", [{"id": "1", "title": "A", "is_top": "yes"}], [0, "is_top"]),
    ("messages", "id as a JSON number", [{"id": 1, "title": "A"}], [0, "id"]),
    ("messages", "no title", [{"id": "1"}], [0]),
    ("messages", "blank title", [{"id": "1", "title": " "}], [0, "title"]),
    ("messages", "unknown field", [{"id": "1", "title": "A", "thumbnail": "x"}], [0]),
    ("messages", "unknown audience", [{"id": "1", "title": "A", "audience": "guests"}], [0, "audience"]),
    ("messages", "age and effective time", [{"id": "1", "title": "A", "age_days": 1, "effective_time": "1"}], [0]),
    ("messages", "member id not a number", [{"id": "1", "title": "A", "member_ids": ["x"]}], [0, "member_ids", 0]),
    ("messages", "a key beside messages", {"messages": [], "extra": 1}, []),
    ("messages", "misspelt messages key", {"mesages": []}, []),
    ("scenario", "misspelt key", {"nmae": "x"}, []),
    ("scenario", "binding not a member id", {"bindings": {"g": "abc"}}, ["bindings", "g"]),
    ("scenario", "unknown picture kind", {"pictures": [{"file": "a.png", "kind": "photo"}]}, ["pictures", 0, "kind"]),
    ("scenario", "picture in a folder", {"pictures": [{"file": "x/a.png", "kind": "icon"}]}, ["pictures", 0, "file"]),
    ("scenario", "picture of another format", {"pictures": [{"file": "a.bmp", "kind": "icon"}]}, ["pictures", 0, "file"]),
    ("scenario", "width without height", {"pictures": [{"file": "a.png", "kind": "icon", "width": 5}]}, ["pictures", 0]),
    ("scenario", "too many frames", {"pictures": [{"file": "a.gif", "kind": "animation", "frames": 500}]},
     ["pictures", 0, "frames"]),
    ("scenario", "update without a file", {"update": {"version": "3.9.0"}}, ["update"]),
    ("scenario", "right-to-left name", {"rtl_languages": ["Hebrew", 4]}, ["rtl_languages", 1]),
    ("scenario", "missing picture in a folder", {"missing_pictures": ["img/x.png"]}, ["missing_pictures", 0]),
]


def load(path):
    # Editors may begin UTF-8 with a byte-order mark; the server skips it as well.
    with open(path, encoding="utf-8-sig") as file:
        return json.load(file)


def refused_fields(errors):
    """The path of every refusal, those within a oneOf or anyOf branch included."""
    for error in errors:
        yield list(error.absolute_path)
        yield from refused_fields(error.context)


def documentation_examples(markdown):
    """The ```json blocks of docs/scenario.md, as (which schema, document)."""
    for block in re.findall(r"```json\n(.*?)```", markdown.read_text(encoding="utf-8"), re.S):
        document = json.loads(block)
        is_messages = isinstance(document, list) or (isinstance(document, dict) and "messages" in document)
        yield ("messages" if is_messages else "scenario"), document


def main():
    root = pathlib.Path(sys.argv[1])
    validators = {}
    for name in ("messages", "scenario"):
        schema = load(root / "docs" / "schema" / f"{name}.schema.json")
        jsonschema.Draft202012Validator.check_schema(schema)
        validators[name] = jsonschema.Draft202012Validator(schema)

    passed = failed = 0

    def outcome(ok, what):
        nonlocal passed, failed
        if ok:
            passed += 1
        else:
            failed += 1
            print("FAIL: " + what)

    builtin = root / "tools" / "message-server" / "default-scenario"
    good = [("scenario", builtin / "scenario.json", load(builtin / "scenario.json"))]
    good += [("messages", path, load(path)) for path in sorted((builtin / "messages").glob("*.json"))]
    good += [(schema, "docs/scenario.md example", document)
             for schema, document in documentation_examples(root / "docs" / "scenario.md")]
    if len(good) < 6:
        outcome(False, f"only {len(good)} documents to check: the built-in scenario or the examples are gone")
    for schema, where, document in good:
        errors = [f"{list(error.absolute_path)}: {error.message}" for error in validators[schema].iter_errors(document)]
        outcome(not errors, f"{where} against {schema}.schema.json: " + "; ".join(errors))

    for schema, what, document, field in BROKEN:
        paths = list(refused_fields(validators[schema].iter_errors(document)))
        outcome(field in paths, f"{schema}.schema.json takes '{what}' (refused at {paths}, expected {field})")

    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
