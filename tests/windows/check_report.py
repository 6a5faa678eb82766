"""The failure that a check raises, shared by the Windows check modules."""


class CheckFailed(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise CheckFailed(message)
