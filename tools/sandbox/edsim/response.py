"""What a handler hands back to the HTTP layer."""

import json
import uuid


class Response:
    def __init__(self, status, body=b"", content_type="application/json", headers=None,
                 stream=None, length=None):
        self.status = status
        self.content_type = content_type
        self.headers = dict(headers or {})
        if stream is not None:
            self.stream = stream
            self.length = length
        else:
            self.body = body if isinstance(body, bytes) else body.encode("utf-8")
            self.stream = None
            self.length = len(self.body)

    def chunks(self):
        if self.stream is not None:
            return self.stream()
        return iter((self.body,)) if self.body else iter(())


def json_response(status, value, headers=None):
    return Response(status, json.dumps(value, ensure_ascii=False).encode("utf-8"), "application/json", headers)


def uaapi_error(status, code, description, message_id=None):
    """The API's error form: an array of error objects."""
    item = {"error": code, "error_description": description}
    if message_id:
        item["messageId"] = message_id
    return json_response(status, [item])


class ApiError(Exception):
    """A refusal raised from deep inside a handler; the API answers with its response."""

    def __init__(self, response):
        super().__init__(response.status)
        self.response = response


def refusal(status, code, description, message_id=None) -> ApiError:
    return ApiError(uaapi_error(status, code, description, message_id))


def se_error(status, code, message):
    """The Search Engine API's error form."""
    return json_response(status, {"httpCode": status, "id": str(uuid.uuid4()),
                                  "errorCodes": [{"errorCode": code, "language": "pl", "message": message}]})


def oauth_error(status, error, description):
    return json_response(status, {"error": error, "error_description": description})
