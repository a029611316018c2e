// Object files delivered beside the image: the main unit and four platform units.
#include <gelf.h>
#include <gtest/gtest.h>

#include <string>

#include "elf_file.h"

namespace {

// Reads the same symbol from the object and from the linked image, and takes equal sizes as the
// sign that they belong together.
TEST(DeliveredObjects, MainObjectDefinesMainAndIsTheOneInTheImage) {
  const ElfFile object(firmware_dir() + "/main.o");
  ASSERT_TRUE(object.ok()) << object.error() << "; build the firmware preset first";
  EXPECT_EQ(object.file_type(), unsigned{ET_REL});
  EXPECT_EQ(object.machine(), unsigned{EM_ARM});
  const auto in_object = object.symbol("main");
  ASSERT_TRUE(in_object.has_value());
  // Finding the name is not enough, because a symbol table also lists names the file merely refers
  // to, with SHN_UNDEF as their section.
  EXPECT_NE(in_object->section, SHN_UNDEF) << "main.o must define main";
  EXPECT_EQ(in_object->binding, unsigned{STB_GLOBAL});
  EXPECT_EQ(in_object->type, unsigned{STT_FUNC});

  const ElfFile& image = firmware_image();
  ASSERT_TRUE(image.ok()) << missing_image_message(image);
  const auto in_image = image.symbol("main");
  ASSERT_TRUE(in_image.has_value());
  // Sizes are compared rather than values: in a relocatable file a symbol's value is an offset
  // into its section, in the image it is an address.
  EXPECT_EQ(in_image->size, in_object->size)
      << "the image's main has the size of the delivered object's main";
}

TEST(DeliveredObjects, PlatformUnitsAreArmObjectsDefiningTheirOperations) {
  struct Unit {
    const char* file;
    const char* defines;
  };
  // One function stands for each unit, so this shows that the unit was compiled with its code in
  // it, not that its whole interface is there.
  const Unit units[] = {{"stm32l4xx_ll_dma.o", "LL_DMA_DeInit"},
                        {"stm32l4xx_ll_usart.o", "LL_USART_Init"},
                        {"stm32l4xx_ll_spi.o", "LL_SPI_Init"},
                        {"stm32l4xx_ll_pwr.o", "LL_PWR_DeInit"}};
  for (const Unit& unit : units) {
    SCOPED_TRACE(unit.file);
    const ElfFile object(firmware_dir() + "/" + unit.file);
    // A missing object ends the test here, so the units after it are not looked at.
    ASSERT_TRUE(object.ok()) << object.error() << "; build the firmware preset first";
    EXPECT_EQ(object.file_type(), unsigned{ET_REL});
    EXPECT_EQ(object.machine(), unsigned{EM_ARM});
    const auto sym = object.symbol(unit.defines);
    ASSERT_TRUE(sym.has_value()) << unit.defines << " missing";
    EXPECT_NE(sym->section, SHN_UNDEF);
    EXPECT_EQ(sym->type, unsigned{STT_FUNC});
  }
}

}  // namespace
