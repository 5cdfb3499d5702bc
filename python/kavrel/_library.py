"""The one loaded library of the process, found when the package is imported."""

from ._loader import load

LIBRARY = load()
