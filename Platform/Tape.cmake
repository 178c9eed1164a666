# Interfaces, Linux backends and fakes of the lesson tape's services: movies written and read.
target_sources(Platform PRIVATE
    MovieWriter.h MovieWriter.cpp
    MovieReader.h MovieReader.cpp
    Fake/FakeMovieWriter.h Fake/FakeMovieReader.h
)
