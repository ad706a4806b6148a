"""User folders: GET and POST directories, PATCH and DELETE directories/<id>.
Mixed into the mailbox API of uaapi.py.

A folder's name is what people see (1 to 30 characters, trimmed); its label
is what messages carry in messageLocation and what moves and lists name. A
label not given is made from the name: upper case, Polish letters without
their marks, anything else than A-Z and 0-9 as one "_", at most 30
characters. Names and labels are unique, case aside, and may not be those of
the predefined folders (in English or in Polish). Renaming keeps the label."""

import re
import unicodedata

from .codes import E_DIRECTORY, E_NOT_EMPTY, E_PREDEFINED
from .letters import read_json
from .model import SYSTEM_FOLDERS
from .response import Response, json_response, refusal

NAME_LIMIT = 30
LABEL_LIMIT = 30
LABEL_FORM = re.compile(r"[A-Z0-9_]{1,%d}" % LABEL_LIMIT)
_POLISH = str.maketrans("ĄĆĘŁŃÓŚŹŻ", "ACELNOSZZ")


def derived_label(name: str) -> str:
    """The label made of a folder's name: Sprawy sądowe 2024! -> SPRAWY_SADOWE_2024; "" when nothing is left."""
    text = unicodedata.normalize("NFKD", name.upper().translate(_POLISH))
    text = "".join(c for c in text if not unicodedata.combining(c))
    text = re.sub(r"[^A-Z0-9]+", "_", text).strip("_")
    return text[:LABEL_LIMIT].rstrip("_")


def _reserved() -> set:
    words = {"DRAFT"}
    for label, _, name, polish in SYSTEM_FOLDERS:
        words.update((label, name, polish, derived_label(polish)))
    return {w.casefold() for w in words}


RESERVED = _reserved()


class DirectoryRoutes:
    """Handlers of the user folders; each returns a Response or raises ApiError."""

    def _directory_view(self, folder) -> dict:
        return self.mb.directory_view(folder, self.config["folder_names"], self.opts)

    def _user_folder(self, directory_id, action):
        folder = self.mb.folder_by_id(directory_id)
        if folder is None:
            raise self._unknown("Directory", directory_id)
        if folder.type != "defined":
            raise refusal(400, E_PREDEFINED, "The predefined folder %s cannot be %s" % (folder.label, action))
        return folder

    def _folder_name(self, value, member, keep=None) -> str:
        """A new name, trimmed; `keep`: the folder being renamed, which may keep its own name."""
        if not isinstance(value, str):
            raise refusal(400, E_DIRECTORY, "%s is required (a text)" % member)
        name = value.strip()
        if not 1 <= len(name) <= NAME_LIMIT:
            raise refusal(400, E_DIRECTORY, "%s must hold 1 to %d characters, not %d" % (member, NAME_LIMIT, len(name)))
        if any(unicodedata.category(c) == "Cc" for c in name):
            raise refusal(400, E_DIRECTORY, "%s must not hold control characters" % member)
        if name.casefold() in RESERVED:
            raise refusal(400, E_DIRECTORY, "%s is the name of a predefined folder" % name)
        for f in self.mb.folders:
            if f is not keep and f.type == "defined" and f.name.casefold() == name.casefold():
                raise refusal(400, E_DIRECTORY, "A folder named %s exists" % f.name)
        return name

    def _new_label(self, value, name) -> str:
        if value is not None and not isinstance(value, str):
            raise refusal(400, E_DIRECTORY, "directoryLabel must be a text")
        if value is None or not value.strip():
            label = derived_label(name)
            if not label:
                raise refusal(400, E_DIRECTORY, "No label can be made of the name %s: give directoryLabel" % name)
        else:
            label = value.strip()
            if not LABEL_FORM.fullmatch(label):
                raise refusal(400, E_DIRECTORY, "directoryLabel must be 1 to %d characters A-Z, 0-9 or _, not %s"
                              % (LABEL_LIMIT, label))
        if label.casefold() in RESERVED:
            raise refusal(400, E_DIRECTORY, "%s is the label of a predefined folder" % label)
        if any(f.label.casefold() == label.casefold() for f in self.mb.folders):
            raise refusal(400, E_DIRECTORY, "A folder labelled %s exists" % label)
        return label

    # GET directories
    def directories(self, body):
        return json_response(200, self.mb.directories_view(self.config["folder_names"], self.opts))

    # POST directories
    def directory_create(self, body):
        req = read_json(body, E_DIRECTORY, "a DirectoryAdd object {directoryName, directoryLabel}")
        name = self._folder_name(req.get("directoryName"), "directoryName")
        folder = self.mb.add_folder(name, self._new_label(req.get("directoryLabel"), name))
        if self.config["directory_post_answer"] == "new":
            return json_response(200, [self._directory_view(folder)])
        return self.directories(body)

    # PATCH directories/<id>
    def directory_rename(self, body, directory_id):
        folder = self._user_folder(directory_id, "renamed")
        req = read_json(body, E_DIRECTORY, "a DirectoryPatch object {newDirectoryName}")
        self.mb.rename_folder(folder, self._folder_name(req.get("newDirectoryName"), "newDirectoryName", folder))
        return Response(200)

    # DELETE directories/<id>
    def directory_delete(self, body, directory_id):
        folder = self._user_folder(directory_id, "deleted")
        messages = self.config["deleted_folder_messages"]
        if messages == "refuse":
            held = sum(1 for m in self.mb.messages.values() if m.folder == folder.label)
            if held:
                raise refusal(400, E_NOT_EMPTY, "Folder %s holds %d messages" % (folder.label, held))
        self.mb.delete_folder(folder, messages, self.config["rules_of_deleted_folder"])
        return Response(200)
