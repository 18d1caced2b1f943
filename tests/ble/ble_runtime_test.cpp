/*
 * Checks how the core obtains its Bluetooth adapter: it asks the library for the list, stores the
 * first adapter and reuses it from then on, while failures come back as texts for the user.
 */
#include "ble_rig.hpp"

using namespace quellmora;
using namespace quellmora::ble;
using namespace quellmora::ble::testing;

TEST(AdapterAcquisition, MissingAdapterIsReportedAndNothingIsStored) {
  BleRig rig(/*with_adapter=*/false);
  // The second attempt asks the library again, so an adapter plugged in later can still be found.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    auto adapter = rig.run(get_adapter(rig.ble));
    ASSERT_FALSE(adapter);
    EXPECT_EQ(adapter.error(), "未找到蓝牙适配器");
    EXPECT_EQ(rig.central->script().calls(CentralOp::kAdapters), attempt);
  }
  EXPECT_FALSE(rig.ble->lock()->adapter);
}

TEST(AdapterAcquisition, ListingFailureCarriesTheLibrarysDescription) {
  BleRig rig(/*with_adapter=*/false);
  rig.central->script().fail(CentralOp::kAdapters, "org.bluez is not on the bus");
  auto adapter = rig.run(get_adapter(rig.ble));
  ASSERT_FALSE(adapter);
  EXPECT_EQ(adapter.error(), "读取蓝牙适配器失败: org.bluez is not on the bus");
}

TEST(AdapterAcquisition, StoredAdapterIsReusedWithoutAskingTheLibraryAgain) {
  BleRig rig;
  // With two adapters listed, the expected result below is the rig's own, which was added first.
  rig.central->add_adapter(std::make_shared<MemoryAdapter>(rig.pool.executor()));
  ASSERT_EQ(rig.run(get_adapter(rig.ble)).value(), rig.adapter);
  ASSERT_EQ(rig.run(get_adapter(rig.ble)).value(), rig.adapter);
  EXPECT_EQ(rig.central->script().calls(CentralOp::kAdapters), 1);
}
