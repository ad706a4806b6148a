"""UAAPI error codes.

UAAPI0174 (message or attachment too large) is the service's own, UAAPI0091
(move into the folder that holds the message) is what the client relies on;
the UAAPI9xxx codes are this simulator's, for refusals whose real code is not
public."""

E_SAME_FOLDER = "UAAPI0091"
E_TOO_LARGE = "UAAPI0174"

# requests
E_PARAMETER = "UAAPI9001"
E_NOT_FOUND = "UAAPI9004"
E_LABEL = "UAAPI9010"
E_TARGET = "UAAPI9011"
E_NOT_RECEIVED = "UAAPI9012"
E_BODY = "UAAPI9013"
E_NO_FOLDER = "UAAPI9014"
E_NOT_THERE = "UAAPI9015"

# letters sent or saved as drafts
E_MESSAGE = "UAAPI9020"        # not a Message: wrong JSON or member types
E_SHIPPING = "UAAPI9021"       # shippingService missing or not electronic / hybrid
E_NO_RECIPIENT = "UAAPI9022"   # `to` missing or empty
E_RECIPIENT = "UAAPI9023"      # a recipient without an e-Delivery address (or postal address for hybrid)
E_RECIPIENTS = "UAAPI9024"     # more recipients than max_recipients
E_SENDER = "UAAPI9025"         # `from` is not the mailbox
E_TEXT = "UAAPI9026"           # textBody over 5000 characters
E_SUBJECT = "UAAPI9027"        # subject over subject_limit
E_ATTACHMENTS = "UAAPI9028"    # more than 100 attachments
E_FILE_ID = "UAAPI9029"        # an attachment without fileMetadata.fileId
E_BASE64 = "UAAPI9030"         # attachment content missing or not Base64
E_UPLOAD = "UAAPI9031"         # multipart upload malformed: not multipart, a part missing, size differs

# user folders and rules
E_DIRECTORY = "UAAPI9040"      # a folder name or label missing, too long, reserved or taken
E_PREDEFINED = "UAAPI9041"     # renaming or deleting a predefined folder
E_NOT_EMPTY = "UAAPI9042"      # deleting a folder that holds messages (deleted_folder_messages "refuse")
E_RULE = "UAAPI9050"           # not a CreateRule / PatchRule: a member missing, of the wrong type or length

# one recipient of a send task, in the task's result
E_ADDRESS_UNKNOWN = "UAAPI9101"
E_ADDRESS_INACTIVE = "UAAPI9102"
E_ADDRESS_REFUSED = "UAAPI9103"
