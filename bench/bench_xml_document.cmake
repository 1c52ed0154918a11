find_package(pugixml REQUIRED)
target_link_libraries(bench_xml_document PRIVATE launchercommon pugixml::pugixml)
