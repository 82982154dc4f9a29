<?php

use Illuminate\Database\Migrations\Migration;
use Illuminate\Database\Schema\Blueprint;
use Illuminate\Support\Facades\DB;
use Illuminate\Support\Facades\Schema;

class CreateGreetingsTable extends Migration
{
    public function up()
    {
        Schema::create('greetings', function (Blueprint $table) {
            $table->id();
            $table->string('message');
            $table->timestamps();
        });

        DB::table('greetings')->insert(['message' => 'Bonjour depuis Laravel']);
    }

    public function down()
    {
        Schema::dropIfExists('greetings');
    }
}
