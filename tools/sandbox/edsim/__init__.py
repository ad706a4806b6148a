"""Local stand-in for the e-Delivery service: identity provider, UAAPI v3 and SNTP."""
